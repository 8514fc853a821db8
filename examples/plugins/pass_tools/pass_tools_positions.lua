-- Helpers for the pass_tools plugin, loaded with require().
local positions = {}

-- A copy of a position of two whole pixel numbers; raises an error that names
-- the problem otherwise.
function positions.checked(value)
    if value == nil or math.type(value[1]) ~= "integer" or math.type(value[2]) ~= "integer" then
        error("target must be two whole pixel numbers, as [400, 300]", 2)
    end
    return { value[1], value[2] }
end

-- Integers stay integers, which playback reads as pixels.
function positions.moved(position, dx, dy)
    return { position[1] + dx, position[2] + dy }
end

return positions
