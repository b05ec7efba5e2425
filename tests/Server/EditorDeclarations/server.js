// A resource as an author writes it; the editor checks it against the declarations dumpdoc
// writes.

/** @type {keyof ServerEventTypes} */
const joinEvent = "OnPlayerJoin";
addEventHandler(joinEvent, (event, client) => {
	console.log(`${client.name} is joining`);
});

addCommandHandler("car", (command, args, client) => {
	const vehicle = game.createVehicle(400, new Vec3(0, 0, 3));
	vehicle.engine = true;
	vehicle.setColours(1, 2);
	for (const player of getPlayers())
		console.log(player.name, vehicle.position.distance(player.position));
}, true);

bindKey(SDLK_a, 1, (client) => console.info("pressed a"));

const position = new Vec3(1, 2, 3);
const far = position.distance([4, 5, 6]) > 10;
const timer = setTimeout(() => console.log("later"), 1000);
clearTimeout(timer);

const red = toColour(255, 0, 0) & 0xFF0000;
server.setRule("mode", "race");
gta.weather = 3;
if (server.maxClients > 16 && !far)
	console.log(server.name.toUpperCase(), red, sdl.ticks);
