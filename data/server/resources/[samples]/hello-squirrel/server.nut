// A first Squirrel resource: a greeting, a command and an event handler.

// The top level runs once, when the resource starts.
print("hello-squirrel: started");

// "hellosquirrel Sam" at the server console, or "/hellosquirrel Sam" from a player. The client
// is null when the console typed it.
addCommandHandler("hellosquirrel", function(command, arguments, client) {
	print("hello-squirrel: hello, " + (arguments != null ? arguments : "world") + "!");
});

// Every chat line passes through OnPlayerChat first. Preventing the default keeps the line
// from being logged and sent on; other handlers still run.
addEventHandler("OnPlayerChat", function(event, client, text) {
	if (text.find("spoiler") != null) {
		event.preventDefault();
		print("hello-squirrel: held back a spoiler");
	}
});
