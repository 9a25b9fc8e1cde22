// A real Bedrock server (bedrock-protocol) that answers unconnected pings on loopback.
// Usage: node bedrock_server.js HOST PORT NAME MAX_PLAYERS LIFETIME_SECONDS [GAME_PORT]
// GAME_PORT: the game port its pong advertises (default: PORT).
// Prints "ready" once it listens; exits by itself after LIFETIME_SECONDS.
'use strict';
const path = require('path');
const root = path.resolve(__dirname, '..', '..', '..');
const bedrock = require(path.join(root, 'peers', 'node_modules', 'bedrock-protocol'));

const [host, port, name, maxPlayers, lifetime, gamePort = port] = process.argv.slice(2);
const server = new bedrock.Server({
  host,
  port: Number(port),
  offline: true,
  motd: { motd: name, levelName: 'tesk test level', portV4: Number(gamePort), portV6: Number(gamePort) },
  maxPlayers: Number(maxPlayers),
});
server.on('error', (error) => {
  console.error(`server error: ${error}`);
  process.exit(2);
});
setTimeout(() => process.exit(0), Number(lifetime) * 1000).unref();
const stop = () => { try { server.close(); } catch (_) {} process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
Promise.resolve(server.listen()).then(() => console.log('ready'), (error) => {
  console.error(`listen failed: ${error}`);
  process.exit(2);
});
setInterval(() => {}, 1 << 30);
