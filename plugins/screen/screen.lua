-- Playback that looks before it acts. Every function reads its arguments from
-- the fields of the object it is called for (docs/screen-plugin.md lists them).
-- A field that is missing, of the wrong type or out of range is logged as an
-- error naming the field, and the judge is false.

local Screen = PluginInterface:extend()

local DEFAULT_WINDOW_TIMEOUT = 10000
local LONGEST_TIMEOUT = 2147483647
-- Between two looks while waiting: a look at the window list or a pixel costs
-- well under a millisecond, so a waiting judge stays far below 2 % of a core.
local WINDOW_POLL_MS = 100
local PIXEL_POLL_MS = 50

-- A bad field ends the function; the message names it.
local BadField = {}

local function bad(name, field, problem)
    error(setmetatable({ text = string.format('%s: field "%s" %s', name, field, problem) }, BadField), 0)
end

local function describe(value)
    if type(value) == "string" then
        return string.format("%q", value)
    end
    return tostring(value)
end

local function text_field(name, content, field, optional)
    local value = content[field]
    if value == nil and optional then
        return nil
    end
    if type(value) ~= "string" then
        bad(name, field, (value == nil and "is missing" or "must be a text, not " .. describe(value)))
    end
    return value
end

local function number_field(name, content, field, default, lowest, highest)
    local value = content[field]
    if value == nil then
        return default
    end
    if type(value) ~= "number" or value ~= value then
        bad(name, field, "must be a number, not " .. describe(value))
    end
    if value < lowest or value > highest then
        bad(name, field, string.format("must lie between %d and %d, not %s", lowest, highest, describe(value)))
    end
    -- Milliseconds and colour steps are whole; a fraction would only fail
    -- later, in a message that names no field.
    local whole = math.tointeger(value)
    if whole == nil then
        bad(name, field, "must be a whole number, not " .. describe(value))
    end
    return whole
end

-- A list of two values, as a table or as a list of the script's content.
local function pair_field(name, content, field)
    local value = content[field]
    local kind = type(value)
    if value == nil then
        bad(name, field, "is missing")
    end
    if (kind ~= "table" and kind ~= "userdata") or #value ~= 2 then
        bad(name, field, "must be a list of two coordinates, not " .. describe(value))
    end
    return value[1], value[2]
end

local function colour_field(name, content, field)
    local value = text_field(name, content, field)
    if not value:match("^#%x%x%x%x%x%x$") then
        bad(name, field, 'must be a colour "#rrggbb", not ' .. describe(value))
    end
    return tonumber(value:sub(2, 3), 16), tonumber(value:sub(4, 5), 16), tonumber(value:sub(6, 7), 16)
end

-- The window the fields describe: its title holds "window", and its class is
-- "class" when given (in any case). The active one first, else the first listed.
local function window_query(name, content)
    return {
        title = text_field(name, content, "window"),
        class = text_field(name, content, "class", true),
    }
end

local function query_text(query)
    if query.class then
        return string.format("a window titled %q of class %q", query.title, query.class)
    end
    return string.format("a window titled %q", query.title)
end

local function matches(window, query)
    if not window.title:find(query.title, 1, true) then
        return false
    end
    return query.class == nil or window.class:lower() == query.class:lower()
end

-- nil when the backend cannot list windows (it has said so).
local function find_window(query)
    local windows = reprisa.windows()
    if windows == nil then
        return nil, false
    end
    local found
    for _, window in ipairs(windows) do
        if matches(window, query) and (found == nil or window.active) then
            found = window
        end
    end
    return found, true
end

local function active_title()
    local active = reprisa.active_window()
    if active == nil then
        return "none is active"
    end
    return string.format("the active window is %q", active.title)
end

-- Looks until `look` gives a value or the time is up; a stop ends it at once.
-- Gives the value, or nil and whether looking makes sense at all.
local function poll(timeout, interval, look)
    local deadline = reprisa.clock() + timeout
    while true do
        local found, can_look = look()
        if found ~= nil or can_look == false then
            return found, can_look
        end
        local left = deadline - reprisa.clock()
        if left <= 0 then
            return nil, true
        end
        if not reprisa.wait(math.min(interval, left)) then
            return nil, false -- stopped
        end
    end
end

-- Runs `body`; a bad field is logged and gives false, any other error passes on.
local function checked(body)
    return function(node, ...)
        local ok, result = pcall(body, node, ...)
        if ok then
            return result
        end
        if getmetatable(result) == BadField then
            reprisa.error(result.text)
            return false
        end
        error(result, 0)
    end
end

local function is_judge(content, name)
    return content.type == "if" and content.judge == name
end

local function wait_window(node)
    local name = "wait_window"
    local content = node.content
    local query = window_query(name, content)
    local timeout = number_field(name, content, "timeout", DEFAULT_WINDOW_TIMEOUT, 0, LONGEST_TIMEOUT)
    local window, can_look = poll(timeout, WINDOW_POLL_MS, function()
        return find_window(query)
    end)
    if window == nil then
        if can_look then
            reprisa.warn(string.format("%s: waited %d ms for %s; %s", name, timeout, query_text(query), active_title()))
        end
        return false
    end
    if not is_judge(content, name) then
        reprisa.activate(window.id)
    end
    return true
end

local function window_active(node)
    local name = "window_active"
    local content = node.content
    local query = window_query(name, content)
    local timeout = number_field(name, content, "timeout", 0, 0, LONGEST_TIMEOUT)
    local window, can_look = poll(timeout, WINDOW_POLL_MS, function()
        local windows = reprisa.windows()
        if windows == nil then
            return nil, false
        end
        for _, window in ipairs(windows) do
            if window.active and matches(window, query) then
                return window, true
            end
        end
        return nil, true
    end)
    if window == nil and can_look then
        reprisa.warn(string.format("%s: waited %d ms for %s to be active; %s", name, timeout, query_text(query),
            active_title()))
    end
    return window ~= nil
end

local function pixel_is(node)
    local name = "pixel_is"
    local content = node.content
    local at_x, at_y = pair_field(name, content, "at")
    local ok, x, y = pcall(reprisa.to_pixels, at_x, at_y)
    if not ok then
        bad(name, "at", tostring(x))
    end
    local width, height = reprisa.screen()
    if width ~= nil and (x < 0 or y < 0 or x >= width or y >= height) then
        bad(name, "at", string.format("lies outside the screen (%d x %d): %d, %d", width, height, x, y))
    end
    local red, green, blue = colour_field(name, content, "color")
    local tolerance = number_field(name, content, "tolerance", 0, 0, 255)
    local timeout = number_field(name, content, "timeout", 0, 0, LONGEST_TIMEOUT)
    local seen
    local found, can_look = poll(timeout, PIXEL_POLL_MS, function()
        seen = reprisa.pixel(x, y)
        if seen == nil then
            return nil, false
        end
        local r, g, b = tonumber(seen:sub(2, 3), 16), tonumber(seen:sub(4, 5), 16), tonumber(seen:sub(6, 7), 16)
        if math.abs(r - red) <= tolerance and math.abs(g - green) <= tolerance and math.abs(b - blue) <= tolerance then
            return true, true
        end
        return nil, true
    end)
    if found == nil and can_look then
        reprisa.warn(string.format("%s: waited %d ms for the pixel at %d, %d to be %s (tolerance %d); it is %s", name,
            timeout, x, y, content.color, tolerance, seen))
    end
    return found ~= nil
end

-- The position an event was recorded at: kept beside the event the first
-- time, so that a sequence played again does not shift it twice.
local function recorded_position(content)
    local kept = content.recorded_action
    if kept == nil then
        content.recorded_action = { content.action[1], content.action[2] }
        kept = content.recorded_action
    end
    return kept[1], kept[2]
end

local function relative_to_window(node, sequence)
    local name = "relative_to_window"
    local event = node.content
    if event.type ~= "event" or event.event_type ~= "EM" then
        return
    end
    local action = event.action
    if (type(action) ~= "table" and type(action) ~= "userdata") or #action ~= 2 then
        return
    end
    if sequence == nil then
        bad(name, "attach", "works only as the attach of a sequence")
    end
    local fields = sequence.content
    local query = window_query(name, fields)
    local origin_x, origin_y = pair_field(name, fields, "origin")
    if math.type(origin_x) ~= "integer" or math.type(origin_y) ~= "integer" then
        bad(name, "origin", string.format("must be two whole pixels, not %s, %s", describe(origin_x),
            describe(origin_y)))
    end
    local recorded_x, recorded_y = recorded_position(event)
    if recorded_x == -1 and recorded_y == -1 then
        return
    end
    local ok, x, y = pcall(reprisa.to_pixels, recorded_x, recorded_y)
    if not ok then
        return -- playback reports the position itself
    end
    local window, can_look = find_window(query)
    if window == nil then
        if can_look then
            reprisa.error(string.format("%s: no %s; the event plays at its recorded position", name,
                query_text(query):sub(3)))
        end
        event.action = { recorded_x, recorded_y }
        return
    end
    event.action = { x + window.x - origin_x, y + window.y - origin_y }
end

function Screen:register_functions()
    return {
        wait_window = checked(wait_window),
        window_active = checked(window_active),
        pixel_is = checked(pixel_is),
        relative_to_window = checked(relative_to_window),
    }
end

return { Screen = Screen }
