-- cURL.impl.cURL: builds the high-level cURL module over a C module (lcurl,
-- whose failures raise, or lcurl.safe, whose failures return nil and an
-- error object). The wrappers keep that choice: a failed call raises, or
-- returns nil and the error, as the C module does.
--
-- Easy, multi and form objects are tables that hold their C handle in
-- _handle. Methods they do not define are the handle's own: the call goes
-- to the handle with wrapped arguments unwrapped, and a handle returned for
-- chaining comes back as the wrapper.

local utils = require("cURL.utils")

-- Metatables of wrapper objects, across both variants of the module.
local wrapper_classes = setmetatable({}, {__mode = "k"})

local function is_wrapper(v)
  return type(v) == "table" and wrapper_classes[getmetatable(v)] == true
end

local function unwrap(v)
  if is_wrapper(v) then
    return v._handle
  end
  return v
end

-- A C call failed when it gave nil and an error (the safe variant's way).
local function failed(first, second)
  return first == nil and second ~= nil
end

local function rewrap(self, first, ...)
  if first ~= nil and rawequal(first, self._handle) then
    return self, ...
  end
  return first, ...
end

-- Forwarders are compiled per method name, so that the C module's argument
-- errors name the method ("bad argument #1 to 'add_content' (...)").
local forwarder_text = [[
local unwrap, rewrap = ...
return function(self, ...)
  local args = table.pack(...)
  for i = 1, args.n do
    args[i] = unwrap(args[i])
  end
  local h = self._handle
  return rewrap(self, h:%s(table.unpack(args, 1, args.n)))
end
]]

local function forwarder(name)
  assert(name:match("^[%a_][%w_]*$"), name)
  local make = assert(load(string.format(forwarder_text, name), "@Internal/cURL.impl.cURL/" .. name, "t"))
  return make(unwrap, rewrap)
end

-- A class whose instances forward unknown methods to their handle.
local function wrapper_class(base)
  local cls = utils.class(base)
  cls.__index = function(self, k)
    local m = cls[k]
    if m ~= nil or type(k) ~= "string" then
      return m
    end
    local h = rawget(self, "_handle")
    if h == nil or type(h[k]) ~= "function" or not k:match("^[%a_][%w_]*$") then
      return nil
    end
    m = forwarder(k)
    rawset(cls, k, m)
    return m
  end
  wrapper_classes[cls] = true
  return cls
end

-- setopt(name_or_code, value) or setopt{name = value, [code] = value, ...};
-- names as the C module takes them ("url", "URL", "OPT_URL"). A wrapped
-- value (a form) goes as its handle, which the C handle keeps alive.
local function setopt(self, k, v)
  local h = self._handle
  if type(k) ~= "table" then
    return rewrap(self, h:setopt(k, unwrap(v)))
  end
  for name, value in pairs(k) do
    local ok, err = h:setopt(name, unwrap(value))
    if failed(ok, err) then
      return nil, err
    end
  end
  return self
end

-- Makes a wrapper over a new C handle and applies the options table.
local function construct(cls, make, options, fname)
  utils.check_arg(options == nil or type(options) == "table", 1, fname, "table of options expected")
  local h, err = make()
  if h == nil then
    return nil, err
  end
  local self = setmetatable({_handle = h}, cls)
  if options ~= nil then
    local ok, err2 = self:setopt(options)
    if failed(ok, err2) then
      h:close()
      return nil, err2
    end
  end
  return self
end

return function(curl)
  local cURL = {}

  ----------------------------------------------------------------- easy
  local Easy = wrapper_class()
  Easy.setopt = setopt

  -- perform() or, in the older style, perform{writefunction = f, ...}: the
  -- table's callbacks (and any other options) are set first.
  function Easy:perform(callbacks)
    utils.check_arg(callbacks == nil or type(callbacks) == "table", 1, "perform", "table of callbacks expected")
    if callbacks ~= nil then
      local ok, err = setopt(self, callbacks)
      if failed(ok, err) then
        return nil, err
      end
    end
    local ok, err = self._handle:perform()
    if failed(ok, err) then
      return nil, err
    end
    return self
  end

  -- The older style's post{name = value | {file = path | data = bytes,
  -- filename = shown name, type = content type, headers = {...}}}.
  function Easy:post(fields)
    local form, err = cURL.form(fields)
    if form == nil then
      return nil, err
    end
    return self:setopt_httppost(form)
  end

  function cURL.easy(options)
    return construct(Easy, curl.easy, options, "easy")
  end
  cURL.easy_init = cURL.easy

  ----------------------------------------------------------------- form
  local Form = wrapper_class()

  local function add_field(form, name, v)
    if type(v) == "string" or type(v) == "number" then
      return form:add_content(name, tostring(v))
    end
    utils.check_arg(type(v) == "table", 1, "form", "field '" .. name .. "' must be a string or a table")
    if v.data ~= nil then
      return form:add_buffer(name, v.filename or v.file or name, v.data, v.type, v.headers)
    elseif v.file ~= nil then
      return form:add_file(name, v.file, v.type, v.filename, v.headers)
    end
    utils.check_arg(v.content ~= nil, 1, "form", "field '" .. name .. "' needs content, data or file")
    return form:add_content(name, v.content, v.type, v.headers)
  end

  -- form() or form{name = field, ...} with fields as Easy:post takes them,
  -- added in the order of their names.
  function cURL.form(fields)
    utils.check_arg(fields == nil or type(fields) == "table", 1, "form", "table of fields expected")
    local h, err = curl.form()
    if h == nil then
      return nil, err
    end
    local form = setmetatable({_handle = h}, Form)
    if fields == nil then
      return form
    end
    local names = {}
    for name in pairs(fields) do
      utils.check_arg(type(name) == "string", 1, "form", "field names must be strings")
      names[#names + 1] = name
    end
    table.sort(names)
    for _, name in ipairs(names) do
      local ok, err2 = add_field(form, name, fields[name])
      if failed(ok, err2) then
        h:free()
        return nil, err2
      end
    end
    return form
  end

  ----------------------------------------------------------------- multi
  local Multi = wrapper_class()
  Multi.setopt = setopt

  -- The handles added, by C handle: the object to give back for each.
  local function added(self)
    local t = rawget(self, "_easy")
    if t == nil then
      t = {}
      self._easy = t
    end
    return t
  end

  -- While iperform runs, a handle's body and header chunks go to its queue
  -- as (chunk, "data" | "header", easy). The callbacks hold the object
  -- weakly: a handle's own callbacks must not keep it alive.
  local function collect(queue, h, e)
    local ref = setmetatable({e}, {__mode = "v"})
    h:setopt_writefunction(function(s)
      queue:push_back({s, "data", ref[1]})
      return true
    end)
    h:setopt_headerfunction(function(s)
      queue:push_back({s, "header", ref[1]})
      return true
    end)
  end

  -- add_handle(easy): an Easy object or a C easy handle.
  function Multi:add_handle(e)
    local h = unwrap(e)
    utils.check_arg(type(h) == "userdata", 1, "add_handle", "easy object expected")
    local ok, err = self._handle:add_handle(h)
    if failed(ok, err) then
      return nil, err
    end
    added(self)[h] = e
    self._adds = (self._adds or 0) + 1
    if self._queue ~= nil then
      collect(self._queue, h, e)
    end
    return self
  end

  function Multi:remove_handle(e)
    local h = unwrap(e)
    utils.check_arg(type(h) == "userdata", 1, "remove_handle", "easy object expected")
    local ok, err = self._handle:remove_handle(h)
    if failed(ok, err) then
      return nil, err
    end
    added(self)[h] = nil
    return self
  end

  -- info_read([remove]): 0 when no transfer has ended, else the easy object
  -- and true or the transfer's error. With remove the handle leaves the multi.
  function Multi:info_read(remove)
    local h, result = self._handle:info_read(remove)
    if h == 0 or h == nil then
      return h, result
    end
    local e = added(self)[h] or h
    if remove then
      added(self)[h] = nil
    end
    return e, result
  end

  -- Runs the transfers once and queues what ended; gives the number still
  -- running, or 0 after queueing a multi-level failure as an "error" item.
  local function step(self, queue)
    local running, err = self._handle:perform()
    if failed(running, err) then
      queue:push_back({err, "error"})
      return 0
    end
    while true do
      local e, result = self:info_read(true)
      if e == 0 then
        break
      elseif failed(e, result) then
        queue:push_back({result, "error"})
        return 0
      end
      local h = unwrap(e)
      h:unsetopt_writefunction()
      h:unsetopt_headerfunction()
      queue:push_back({result, result == true and "done" or "error", e})
    end
    if queue:empty() and running > 0 then
      local n, err2 = self._handle:wait()
      if failed(n, err2) then
        queue:push_back({err2, "error"})
        return 0
      end
    end
    return running
  end

  -- for data, type, easy in multi:iperform() do ... end: "data" and
  -- "header" chunks as they arrive, then for each transfer "done" (data
  -- true) or "error" (data the error object) when it ends and leaves the
  -- multi. A failure of the multi itself is one last "error" item with no
  -- easy. The loop takes over the write and header callbacks of every
  -- handle in the multi; they are unset when its transfer ends.
  function Multi:iperform()
    local queue = utils.deque.new()
    self._queue = queue
    for h, e in pairs(added(self)) do
      collect(queue, h, e)
    end
    -- Done when nothing runs, nothing is queued and no handle was added
    -- since the last step (the loop's body may add one).
    local running, adds
    return function()
      while true do
        local item = queue:pop_front()
        if item ~= nil then
          return item[1], item[2], item[3]
        end
        if running == 0 and adds == (self._adds or 0) then
          if self._queue == queue then
            self._queue = nil
          end
          return nil
        end
        adds = self._adds or 0
        running = step(self, queue)
      end
    end
  end

  function cURL.multi(options)
    return construct(Multi, curl.multi, options, "multi")
  end

  -- The older style: multi_init():perform() iterates as iperform does.
  local MultiIterating = wrapper_class(Multi)

  function MultiIterating:perform()
    return self:iperform()
  end

  function cURL.multi_init(options)
    return construct(MultiIterating, curl.multi, options, "multi_init")
  end

  --------------------------------------------------------------- the rest
  -- Constants (OPT_*, INFO_*, E_*, ...), error, version, version_info and
  -- the other functions of the C module, as they are.
  for k, v in pairs(curl) do
    if cURL[k] == nil then
      cURL[k] = v
    end
  end
  cURL._VERSION = "0.3.12"
  cURL.__VERSION = cURL._VERSION .. " (" .. curl.version() .. ")"

  return cURL
end
