-- cURL.utils: small helpers shared by the cURL modules.

local utils = {}

-- A class table: instances take their methods from it, and a base class
-- lends the methods the class does not define.
function utils.class(base)
  local cls = {}
  cls.__index = cls
  if base ~= nil then
    setmetatable(cls, {__index = base})
  end
  return cls
end

-- utils.is_nil(v), utils.is_string(v), ...: one test per Lua type.
for _, name in ipairs({"nil", "boolean", "number", "string", "table", "function", "userdata", "thread"}) do
  utils["is_" .. name] = function(v) return type(v) == name end
end

-- True for functions and for values whose metatable makes them callable.
function utils.is_callable(v)
  if type(v) == "function" then
    return true
  end
  local mt = getmetatable(v)
  return type(mt) == "table" and rawget(mt, "__call") ~= nil
end

-- Raises "bad argument #n to 'fname' (message)" at the caller of the
-- function that checks, unless ok holds; returns ok otherwise.
function utils.check_arg(ok, n, fname, message)
  if not ok then
    error(string.format("bad argument #%d to '%s' (%s)", n, fname, message), 3)
  end
  return ok
end

-- A double-ended queue with constant-time pushes and pops at both ends.
-- It holds no nils: a nil result means it is empty.
local deque = utils.class()
utils.deque = deque

function deque.new()
  return setmetatable({first = 1, last = 0}, deque)
end

function deque:size()
  return self.last - self.first + 1
end

function deque:empty()
  return self.last < self.first
end

function deque:push_back(v)
  assert(v ~= nil, "a queue holds no nil")
  self.last = self.last + 1
  self[self.last] = v
  return self
end

function deque:push_front(v)
  assert(v ~= nil, "a queue holds no nil")
  self.first = self.first - 1
  self[self.first] = v
  return self
end

function deque:peek_front()
  return self[self.first]
end

function deque:peek_back()
  return self[self.last]
end

function deque:pop_front()
  if self:empty() then
    return nil
  end
  local v = self[self.first]
  self[self.first] = nil
  self.first = self.first + 1
  return v
end

function deque:pop_back()
  if self:empty() then
    return nil
  end
  local v = self[self.last]
  self[self.last] = nil
  self.last = self.last - 1
  return v
end

-- Iterates front to back over (position, value), position 1 at the front.
function deque:iter()
  local i = 0
  return function()
    if self.first + i > self.last then
      return nil
    end
    i = i + 1
    return i, self[self.first + i - 1]
  end
end

return utils
