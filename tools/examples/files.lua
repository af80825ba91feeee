-- Lists the depot's files with their head revisions and types through a
-- Tarn connection object; run it with tarn-lua. The object takes its
-- settings (TARNPORT, TARNUSER, TARNCLIENT) as any client does. At its
-- default exception level a failed command raises a Lua error, so the
-- script needs no checks of its own: the error ends it with the message.
function main()
  local tarn = Tarn.Tarn.new()
  tarn.prog = "files.lua"
  tarn:connect()

  local info = tarn:run("info")[1]
  print(info.userName .. " on client " .. info.clientName)
  for _, file in ipairs(tarn:run("fstat", "//depot/...")) do
    print(file.depotFile .. "#" .. file.headRev .. " " .. file.headType)
  end

  tarn:disconnect()
end
