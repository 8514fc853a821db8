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
-- Image and text waits poll in the host (at most 10 looks a second).
local DEFAULT_IMAGE_TIMEOUT = 10000
-- What is quoted of a text read when a wait for a text runs out.
local LONGEST_QUOTE = 300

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

-- The host's screen functions name the option at fault first ("region: ...");
-- such an error becomes an error of the field of the same name.
local HOST_FIELDS = {
    image = true, region = true, similarity = true, scales = true, grayscale = true, timeout = true,
    lang = true, text = true, match_case = true,
}

local function host_call(name, fn, ...)
    local results = table.pack(pcall(fn, ...))
    if results[1] then
        return table.unpack(results, 2, results.n)
    end
    local message = tostring(results[2])
    local field, reason = message:match("^(%a[%w_]*): (.*)$")
    if field ~= nil and HOST_FIELDS[field] then
        if reason:match("^%u") then
            reason = "is refused: " .. reason
        end
        bad(name, field, reason)
    end
    error(setmetatable({ text = name .. ": " .. message }, BadField), 0)
end

-- The options of find_image from an object's fields.
local function image_options(name, content, default_timeout)
    return {
        region = content.region,
        similarity = content.similarity,
        scales = content.scales,
        grayscale = content.grayscale,
        timeout = number_field(name, content, "timeout", default_timeout, 0, LONGEST_TIMEOUT),
    }
end

-- The anchor's match, or nil after a warning (when `warn`) that says what was
-- sought, how long, and the best score seen with its place. False for a stop.
local function look_for_image(name, content, default_timeout, warn)
    local image = text_field(name, content, "image")
    local options = image_options(name, content, default_timeout)
    local match, best, place, stopped = host_call(name, reprisa.find_image, image, options)
    if match ~= nil then
        return match
    end
    if stopped then
        return false
    end
    if warn then
        local seen
        if best < 0 then
            seen = "nothing to compare"
        else
            seen = string.format("the best score was %.3f at %d, %d (%d x %d)", best, place.x, place.y, place.w,
                place.h)
        end
        reprisa.warn(string.format("%s: waited %d ms for the image %q (similarity %s); %s", name, options.timeout,
            image, tostring(options.similarity or 0.9), seen))
    end
    return nil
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

local function image_is(node)
    local name = "image_is"
    local content = node.content
    local timeout = content.timeout
    return look_for_image(name, content, 0, timeout ~= nil and timeout ~= 0) and true or false
end

local function wait_image(node)
    return look_for_image("wait_image", node.content, DEFAULT_IMAGE_TIMEOUT, true) and true or false
end

local function wait_text(node)
    local name = "wait_text"
    local content = node.content
    local text = text_field(name, content, "text")
    local timeout = number_field(name, content, "timeout", DEFAULT_IMAGE_TIMEOUT, 0, LONGEST_TIMEOUT)
    local place, read, stopped = host_call(name, reprisa.find_text, text, {
        region = content.region,
        lang = content.lang,
        timeout = timeout,
        match_case = content.match_case,
    })
    if place ~= nil then
        return true
    end
    if not stopped then
        read = read:gsub("\n", " / ")
        if #read > LONGEST_QUOTE then
            read = read:sub(1, LONGEST_QUOTE) .. "..."
        end
        reprisa.warn(string.format("%s: waited %d ms for the text %q; the text read was %q", name, timeout, text,
            read))
    end
    return false
end

local BUTTONS = { left = true, right = true, middle = true }

local function click_image(node)
    local name = "click_image"
    local content = node.content
    local button = text_field(name, content, "button", true) or "left"
    if not BUTTONS[button] then
        bad(name, "button", 'must be "left", "right" or "middle", not ' .. describe(button))
    end
    local dx, dy = 0, 0
    if content.offset ~= nil then
        dx, dy = pair_field(name, content, "offset")
        if math.type(dx) ~= "integer" or math.type(dy) ~= "integer" then
            bad(name, "offset", string.format("must be two whole pixels, not %s, %s", describe(dx), describe(dy)))
        end
    end
    local match = look_for_image(name, content, DEFAULT_IMAGE_TIMEOUT, true)
    if not match then
        return false
    end
    local x = match.x + match.w // 2 + dx
    local y = match.y + match.h // 2 + dy
    reprisa.play_event({ delay = 0, event_type = "EM", action_type = "mouse move", action = { x, y } })
    reprisa.play_event({ delay = 30, event_type = "EM", action_type = "mouse " .. button .. " down", action = { x, y } })
    reprisa.play_event({ delay = 50, event_type = "EM", action_type = "mouse " .. button .. " up", action = { x, y } })
    return true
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

-- Shifts a mouse event of a sequence by where `locate` finds the anchor now
-- compared with the sequence's "origin". `locate` gives the anchor's x, y, or
-- nil and what to log when it is not there.
local function shift_event(name, node, sequence, read_fields, locate)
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
    local query = read_fields(fields)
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
    local anchor_x, anchor_y = locate(query, sequence)
    if anchor_x == nil then
        if anchor_y ~= nil then
            reprisa.error(string.format("%s: %s; the event plays at its recorded position", name, anchor_y))
        end
        event.action = { recorded_x, recorded_y }
        return
    end
    event.action = { x + anchor_x - origin_x, y + anchor_y - origin_y }
end

local function relative_to_window(node, sequence)
    local name = "relative_to_window"
    shift_event(name, node, sequence, function(fields)
        return window_query(name, fields)
    end, function(query)
        local window, can_look = find_window(query)
        if window == nil then
            return nil, can_look and "no " .. query_text(query):sub(3) or nil
        end
        return window.x, window.y
    end)
end

-- Where each sequence's anchor was found, kept for a second, so that a
-- sequence of many events is not searched for once per event.
local ANCHOR_KEPT_MS = 1000
local anchors = setmetatable({}, { __mode = "k" })

local function relative_to_image(node, sequence)
    local name = "relative_to_image"
    shift_event(name, node, sequence, function(fields)
        return { image = text_field(name, fields, "image"), fields = fields }
    end, function(query, of)
        local key = of.content
        local kept = anchors[key]
        local now = reprisa.clock()
        if kept == nil or kept.image ~= query.image or now - kept.at > ANCHOR_KEPT_MS then
            local match = look_for_image(name, query.fields, 0, false)
            kept = { image = query.image, at = now, match = match }
            anchors[key] = kept
        end
        if not kept.match then
            return nil, kept.match == nil and string.format("the image %q is not on the screen", query.image) or nil
        end
        return kept.match.x, kept.match.y
    end)
end

function Screen:register_functions()
    return {
        wait_window = checked(wait_window),
        window_active = checked(window_active),
        pixel_is = checked(pixel_is),
        relative_to_window = checked(relative_to_window),
        image_is = checked(image_is),
        wait_image = checked(wait_image),
        wait_text = checked(wait_text),
        click_image = checked(click_image),
        relative_to_image = checked(relative_to_image),
    }
end

return { Screen = Screen }
