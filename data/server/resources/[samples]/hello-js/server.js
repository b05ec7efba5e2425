// A first JavaScript resource: a greeting, a command and an event handler.

// The top level runs once, when the resource starts.
console.log("hello-js: started");

// "hellojs Sam" at the server console, or "/hellojs Sam" from a player. The client is null
// when the console typed it.
addCommandHandler("hellojs", (command, args, client) => {
	console.log(`hello-js: hello, ${args ?? "world"}!`);
});

// Every chat line passes through OnPlayerChat first. Preventing the default keeps the line
// from being logged and sent on; other handlers still run.
addEventHandler("OnPlayerChat", (event, client, text) => {
	if (text.includes("spoiler")) {
		event.preventDefault();
		console.log("hello-js: held back a spoiler");
	}
});
