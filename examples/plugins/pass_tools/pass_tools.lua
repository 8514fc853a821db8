-- An example plugin: a judge that is true on every second pass, and a call
-- that moves the next event to a position given in the script.

-- Found through this folder, which Reprisa adds to package.path. Module names
-- are shared by all plugins, so give helpers a name of their own.
local positions = require("pass_tools_positions")

local PassTools = PluginInterface:extend()

function PassTools:new(manifest)
    PluginInterface.new(self, manifest) -- sets self.meta
    self.aimed = 0
end

function PassTools:register_functions()
    return {
        -- "judge": false on the 1st, 3rd, 5th... time this if is reached
        -- during one play, true on the 2nd, 4th... The count lives in the
        -- node's own content, so each if keeps its own.
        every_second_pass = function(node)
            local content = node.content
            content.passes = (content.passes or 0) + 1
            return content.passes % 2 == 0
        end,

        -- "call": gives the next event the position under "target" of this
        -- object, moved right by "step_x" pixels (from the manifest) for
        -- each earlier aim.
        aim_next = function(node)
            local target = positions.checked(node.content.target)
            local event = node.next_object
            if event == nil or event.content.type ~= "event" then
                error("aim_next needs an event right after its object")
            end
            event.content.action = positions.moved(target, self.aimed * self.meta.step_x, 0)
            self.aimed = self.aimed + 1
            print(string.format("%s: next event goes to %d, %d", tostring(self.meta), event.content.action[1],
                event.content.action[2]))
        end,
    }
end

return { PassTools = PassTools }
