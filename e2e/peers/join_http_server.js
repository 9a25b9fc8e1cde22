// Test HTTP and HTTPS servers of a NetherNet server's `GET /v1/join`, with Node's built-in http and https.
// Usage: node join_http_server.js HOST PORT [CERT KEY [HTTPS_PORT]]
//   Plain HTTP on HOST:PORT; with CERT and KEY (PEM files) also HTTPS on HOST:HTTPS_PORT (default PORT + 1;
//   PORT 0 picks free ports for both). HTTPS_PORT "same": HTTPS and plain HTTP both on PORT, told apart by
//   the first byte of each connection (a TLS handshake starts with 0x16). The behaviour comes from $JOIN_ANSWER, or from the path for any other path:
//     json (default)  200 with the status JSON     empty   200 with no body       broken  200 with cut JSON
//     missing         404                          silent  takes the connection, never answers
//     big             200 with 65537 bytes         exact   200 with exactly 65536 bytes
//     mute            (as JOIN_ANSWER only) a TCP server on PORT that takes connections and never says a word,
//                     to a TLS handshake or to a request
//   GET /stats answers {connections, bytesRead, bytesWritten} over every TCP connection so far but those of /stats.
// POST checks the headers the game sends (Connection: Keep-Alive, a Content-Type, User-Agent: libhttpclient/1.0.0.0,
// a Content-Length that matches the body; no Expect, Accept-Encoding or Transfer-Encoding) and answers 400 with
// the faults it found; else:
//     /v1/join/{decimal id}  behaviour from $JOIN_POST_ANSWER: sdp (default) 200 with an SDP answer as
//                            application/sdp; code37 200 with body "37"; failing 500; silent never answers
//     /echo                  200 with the request's body and Content-Type
//     any other path         as a GET of it (failing: 500)
// A method other than GET or POST, or a POST to a path that only GET has, is answered 405.
// Prints "ready HTTP_PORT [HTTPS_PORT]" once it listens, and "request SCHEME PATH" for each request.
'use strict';
const http = require('http');
const https = require('https');
const fs = require('fs');

const [host, port, cert, key, httpsPortText] = process.argv.slice(2);
const status = {
  name: process.env.JOIN_NAME || 'NetherNet Test Server',
  protocol: 2193,
  version: '1.26.51',
  level: 'tesk level',
  players: 3,
  maxPlayers: 12,
  gameType: 1,
};

const sockets = new Set();
const totals = { connections: 0, bytesRead: 0, bytesWritten: 0 };
function count(socket) {
  totals.connections += 1;
  sockets.add(socket);
  socket.on('close', () => {
    if (socket.statsOnly) return;
    totals.bytesRead += socket.bytesRead;
    totals.bytesWritten += socket.bytesWritten;
    sockets.delete(socket);
  });
}
function stats() {
  const now = { ...totals };
  for (const s of sockets) {
    if (s.statsOnly) continue;
    now.bytesRead += s.bytesRead;
    now.bytesWritten += s.bytesWritten;
  }
  return now;
}

function answer(scheme) {
  return (request, response) => {
    const path = request.url;
    if (path === '/stats') { // asked on a connection of its own, which the figures leave out
      if (!request.socket.statsOnly) totals.connections -= 1;
      request.socket.statsOnly = true;
      const now = stats();
      response.setHeader('Connection', 'close'); // a client that pools connections across its sessions must not reuse it
      response.end(JSON.stringify(now));
      return;
    }
    console.log(`request ${scheme} ${path}`);
    if (request.method === 'POST') {
      post(request, response);
      return;
    }
    if (request.method !== 'GET') {
      response.statusCode = 405;
      response.end();
      return;
    }
    respond(path === '/v1/join' ? (process.env.JOIN_ANSWER || 'json') : path.slice(1), response);
  };
}

// An SDP answer of a NetherNet server (werift's form) with a self-signed identity line.
const ANSWER_SDP = [
  'v=0', 'o=- 19283746 0 IN IP4 0.0.0.0', 's=-', 't=0 0', 'a=group:BUNDLE 0',
  'a=fingerprint:sha-256 AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89',
  'a=identity:eyJpZHAiOnsiZG9tYWluIjoic2VsZiIsInByb3RvY29sIjoiZGVmYXVsdCJ9fQ==',
  'm=application 9 UDP/DTLS/SCTP webrtc-datachannel', 'c=IN IP4 0.0.0.0', 'a=ice-ufrag:k7Qp',
  'a=ice-pwd:Zr4tY8uI2oP6aS0dF3gH7jK1', 'a=ice-options:trickle', 'a=setup:active', 'a=sctp-port:5000',
  'a=max-message-size:65536', 'a=mid:0',
  'a=candidate:0d3e 1 udp 2130706431 10.20.0.2 40001 typ host generation 0 ufrag k7Qp', 'a=end-of-candidates', '',
].join('\r\n');

// What a POST's head says that the game's would not.
function postFaults(request, body) {
  const h = request.headers;
  const faults = [];
  if (h['connection'] !== 'Keep-Alive') faults.push(`Connection ${h['connection']}`);
  if (!h['content-type']) faults.push('no Content-Type');
  if (h['user-agent'] !== 'libhttpclient/1.0.0.0') faults.push(`User-Agent ${h['user-agent']}`);
  if (h['content-length'] !== String(body.length)) faults.push(`Content-Length ${h['content-length']} for ${body.length} bytes`);
  for (const name of ['expect', 'accept-encoding', 'transfer-encoding']) if (h[name] !== undefined) faults.push(`${name}: ${h[name]}`);
  return faults;
}

function post(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks);
    const path = request.url;
    const faults = postFaults(request, body);
    if (faults.length) {
      response.statusCode = 400;
      response.end(faults.join('; '));
      return;
    }
    if (path === '/echo') {
      response.setHeader('Content-Type', request.headers['content-type']);
      response.end(body);
      return;
    }
    if (/^\/v1\/join\/[0-9]+$/.test(path)) {
      switch (process.env.JOIN_POST_ANSWER || 'sdp') {
        case 'sdp': response.setHeader('Content-Type', 'application/sdp'); response.end(ANSWER_SDP); break;
        case 'code37': response.end('37'); break;
        case 'failing': response.statusCode = 500; response.end('Internal Server Error'); break;
        case 'silent': break;
        default: response.statusCode = 500; response.end('unknown JOIN_POST_ANSWER');
      }
      return;
    }
    if (path === '/v1/join' || path === '/stats') {
      response.statusCode = 405;
      response.end();
      return;
    }
    respond(path.slice(1), response);
  });
}

function respond(behaviour, response) {
  switch (behaviour) {
    case 'json': response.setHeader('Content-Type', 'application/json'); response.end(JSON.stringify(status)); break;
    case 'empty': response.end(); break;
    case 'broken': response.end('{"name":"NetherNet Test Ser'); break;
    case 'missing': response.statusCode = 404; response.end('Not Found'); break;
    case 'silent': break; // neither head nor body, ever
    case 'big': response.end('x'.repeat(65537)); break;
    case 'exact': response.end('x'.repeat(65536)); break;
    case 'failing': response.statusCode = 500; response.end('Internal Server Error'); break;
    default: response.statusCode = 500; response.end(`unknown behaviour ${behaviour}`);
  }
}

const net = require('net');

if (process.env.JOIN_ANSWER === 'mute') {
  const mute = net.createServer(() => {});
  mute.listen(Number(port), host, () => console.log(`ready ${mute.address().port}`));
  process.on('SIGTERM', () => process.exit(0));
  return;
}

if (httpsPortText === 'same') {
  const plain = http.createServer(answer('http'));
  const secure = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, answer('https'));
  secure.on('tlsClientError', () => {});
  for (const server of [plain, secure]) server.keepAliveTimeout = 60000;
  const both = net.createServer({ pauseOnConnect: true }, (socket) => {
    count(socket);
    socket.once('readable', () => {
      const first = socket.read(1);
      if (!first) { socket.destroy(); return; }
      socket.unshift(first);
      (first[0] === 0x16 ? secure : plain).emit('connection', socket);
    });
  });
  both.listen(Number(port), host, () => console.log(`ready ${both.address().port} ${both.address().port}`));
  both.on('error', (error) => { console.error(`server error: ${error}`); process.exit(2); });
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
  return;
}

const servers = [http.createServer(answer('http'))];
if (cert && key) {
  servers.push(https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, answer('https')));
}
const ports = [Number(port)];
if (servers.length === 2) ports.push(httpsPortText !== undefined ? Number(httpsPortText) : (Number(port) === 0 ? 0 : Number(port) + 1));
let listening = 0;
servers.forEach((server, i) => {
  server.keepAliveTimeout = 60000;
  server.on('connection', count); // the TCP connection: TLS bytes count too
  if (i === 1) server.on('tlsClientError', () => {}); // an untrusting client's abort is no failure of ours
  server.listen(ports[i], host, () => {
    ports[i] = server.address().port;
    listening += 1;
    if (listening === servers.length) console.log(`ready ${ports.join(' ')}`);
  });
  server.on('error', (error) => { console.error(`server error: ${error}`); process.exit(2); });
});
const stop = () => process.exit(0);
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
