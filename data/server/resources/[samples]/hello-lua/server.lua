-- A first Lua resource: a greeting, a command and an event handler.

-- The top level runs once, when the resource starts.
print("hello-lua: started")

-- "hellolua Sam" at the server console, or "/hellolua Sam" from a player. The client is nil
-- when the console typed it.
addCommandHandler("hellolua", function(command, arguments, client)
	print("hello-lua: hello, " .. (arguments or "world") .. "!")
end)

-- Every chat line passes through OnPlayerChat first. Preventing the default keeps the line
-- from being logged and sent on; other handlers still run.
addEventHandler("OnPlayerChat", function(event, client, text)
	if string.find(text, "spoiler", 1, true) then
		event:preventDefault()
		print("hello-lua: held back a spoiler")
	end
end)

-- A timer: once, three seconds after the start.
setTimeout(function()
	print("hello-lua: three seconds have passed")
end, 3000)
