// A remote NetherNet host, as a server that takes joins over HTTP signalling: the `nethernet`
// package's Server (on werift, or on Google's libwebrtc with --webrtc wrtc) that echoes every message
// it receives on the channel it came on.
//
//   --http PORT                  POST /v1/join/{networkId} (body: SDP offer) and GET /v1/join (status JSON)
//   --https PORT --cert F --key F  the same over TLS with the PEM certificate and key
//   --lan-port                   no HTTP: answers discovery on 0.0.0.0:7551 with a version 7 advert and
//                                takes the signals there
//   --reply 500|37|never         HTTP faults: status 500; a 2xx whose body is the code 37; never answers
//   --candidate-address ADDRESS  the answer's candidates (and CANDIDATEADDs) name ADDRESS, ports kept: the
//                                address the host answers from, as a server with a public address puts it
//                                in its answers (werift names only its interfaces' addresses). werift
//                                answers on every address, libwebrtc binds one socket per address and
//                                names each: with wrtc, only the candidates on ADDRESS are kept
//   --private-only               the answer's candidates carry a private 10.x address (ports kept; werift)
//   --webrtc werift|wrtc         the WebRTC stack (default werift). libwebrtc's answer is set before it
//                                gathers: over HTTP the answer waits for its candidates, on the LAN port
//                                it goes as created (no candidates) and they all follow as CANDIDATEADDs
//   --host ADDRESS               the address HTTP listens on (default 0.0.0.0)
//   --network-id N               the host's network id (default 777)
//   --accept-timeout MS          from an offer to its connection up (default 10000), else CONNECTERROR 15
//   --signalling retail          (--lan-port) signal as retail hosts do (retail_discovery.js): flag 1 on
//                                everything, each signal in a Reliable packet re-sent every 1 s until
//                                acknowledged, every Reliable received acknowledged; prints
//                                "retail reliable <sequence> <TYPE>" (first copies received) and
//                                "retail ack <sequence>" (Acks of its own)
//
// Answers over HTTP carry a self-signed `a=identity` (ES384 token with `cpk`, detached ES384 signature
// over the fingerprint lines); the offer's own a=identity is stripped before the offer is applied.
// Prints one line per event:
//   ready <mode> <port> network-id <id>
//   offer <bytes> <sha256 of the fingerprint+identity lines> candidates <ip:port,...>
//   answer <bytes> <sha256 of the fingerprint+identity lines> candidates <ip:port,...> after <ms> ms
//                                      (from the offer's arrival to the answer's departure)
//   reply <status> <body>              (the fault modes)
//   discovery from <ip:port>           (--lan-port)
//   connection from <ip:port>          (the remote side of the selected ICE pair)
//   echo <bytes> <reliable|unreliable>     (the first 5 of a connection)
//   closed <reason> after <n> echoes
'use strict'
const crypto = require('node:crypto')
const fs = require('node:fs')
const http = require('node:http')
const https = require('node:https')
const modules = require('./modules')
const parseArgs = require('./args')
const sdp = require('./sdp')
const webrtc = require('./webrtc')

const options = parseArgs(process.argv.slice(2), {
  http: '', https: '', cert: '', key: '', reply: '', host: '0.0.0.0', 'network-id': '777', 'candidate-address': '',
  signalling: 'plain',
  webrtc: 'werift',
  'accept-timeout': '10000'
}, ['lan-port', 'private-only'])

if (options.signalling === 'retail') { // before the Server makes its socket
  require('./retail_discovery').install({ resendMs: 1000, say: (line) => console.log(line) })
}

const PRIVATE_ADDRESS = '10.99.0.2' // where --private-only says the host is
const STATUS = { // what GET /v1/join answers
  name: 'tesk e2e NetherNet host', protocol: 2193, version: '1.26.51', level: 'host level',
  players: 1, maxPlayers: 10, gameType: 0
}

const { Server } = modules.nethernet()
const { SignalStructure, SignalType } = modules.nethernetPart('signalling')
const { attachIdentity } = modules.nethernetPart('identity')

const say = (line) => console.log(line)
const networkId = BigInt(options['network-id'])
const server = new Server({
  networkId, host: '0.0.0.0', acceptTimeoutMs: Number(options['accept-timeout']), webrtcBackend: webrtc.backend(options.webrtc)
})

// The host's identity: a P-384 key and a token signed with it that names its public half (cpk).
const key = crypto.generateKeyPairSync('ec', { namedCurve: 'secp384r1' })
function selfSignedToken () {
  const b64url = (value) => Buffer.from(value).toString('base64url')
  const cpk = key.publicKey.export({ type: 'spki', format: 'der' }).toString('base64')
  const now = Math.floor(Date.now() / 1000)
  const header = b64url(JSON.stringify({ alg: 'ES384', typ: 'JWT' }))
  const payload = b64url(JSON.stringify({ cpk, iat: now, nbf: now - 5, exp: now + 60 }))
  const signature = crypto.sign('SHA384', Buffer.from(`${header}.${payload}`),
    { key: key.privateKey, dsaEncoding: 'ieee-p1363' })
  return `${header}.${payload}.${b64url(signature)}`
}
const signed = (answer) => attachIdentity(answer, { privateKey: key.privateKey, token: selfSignedToken(), domain: 'self' })

const described = (text) => `${Buffer.byteLength(text)} ${sdp.keyLinesHash(text)} candidates ${sdp.candidates(text).join(',') || '-'}`
const namedAddress = options['private-only'] ? PRIVATE_ADDRESS : options['candidate-address']
if (options['private-only'] && options.webrtc === 'wrtc') {
  throw new Error('--private-only needs werift: libwebrtc answers a port only on its own address')
}
// An answer or CANDIDATEADD as the options say ('' for a CANDIDATEADD that is not sent).
const withAddress = (text) => {
  if (!namedAddress) return text
  if (options.webrtc === 'wrtc') return sdp.onlyCandidatesAt(text, namedAddress)
  return sdp.replaceCandidateAddresses(text, namedAddress)
}

// Echo on the channel the message came on; the first few echoes of a connection are printed.
const PRINTED_ECHOES = 5
const echoes = new Map() // connection id -> echoes so far
function echoed (connectionId, length, channel) {
  const count = (echoes.get(connectionId) ?? 0) + 1
  echoes.set(connectionId, count)
  if (count <= PRINTED_ECHOES) say(`echo ${length} ${channel}`)
}
server.on('encapsulated', (data, connectionId) => {
  const connection = server.connections.get(connectionId)
  if (!connection) return
  echoed(connectionId, data.length, 'reliable')
  connection.send(data)
})
server.on('openConnection', async (connection) => {
  const remote = await webrtc.selectedRemote(connection.rtcConnection).catch(() => null)
  say(`connection from ${remote ?? 'unknown'}`)
  const unreliable = connection.unreliable
  if (unreliable) {
    unreliable.onmessage = (event) => {
      const data = Buffer.from(event.data)
      echoed(connection.address, data.length, 'unreliable')
      unreliable.send(data)
    }
  }
})
server.on('closeConnection', (id, reason) => {
  say(`closed ${reason} after ${echoes.get(id) ?? 0} echoes`)
  echoes.delete(id)
})

// The offer as it came, the reply as it goes, for the LAN port: the package's own signalling.
function watchLanSignals () {
  const handleOffer = server.handleOffer.bind(server)
  server.handleOffer = (signal, respond) => {
    say(`offer ${described(signal.data)}`)
    const arrived = process.hrtime.bigint()
    return handleOffer(signal, (reply) => {
      if (reply.type === SignalType.ConnectResponse) {
        // libwebrtc's answer as created, as the game sends it: its candidates all follow by CANDIDATEADD
        if (options.webrtc === 'wrtc') reply.data = sdp.withoutCandidates(reply.data)
        reply.data = withAddress(reply.data)
        say(`answer ${described(reply.data)} after ${since(arrived)} ms`)
      } else if (reply.type === SignalType.CandidateAdd) {
        reply.data = withAddress(reply.data)
        if (!reply.data) return
      } else {
        say(`reply CONNECTERROR ${reply.data}`)
      }
      respond(reply)
    })
  }
  const handleRequest = server.handleRequest.bind(server)
  server.handleRequest = (rinfo) => {
    say(`discovery from ${rinfo.address}:${rinfo.port}`)
    handleRequest(rinfo)
  }
}

// ServerData version 7 (the advert a LAN host gives).
function advertisement () {
  const bytes = []
  const varuint = (n) => { do { let b = n & 0x7f; n >>>= 7; if (n) b |= 0x80; bytes.push(b) } while (n) }
  const zigzag = (n) => varuint(((n << 1) ^ (n >> 31)) >>> 0)
  const str = (s) => { const b = Buffer.from(s, 'utf8'); varuint(b.length); bytes.push(...b) }
  bytes.push(7)
  str(STATUS.name); zigzag(STATUS.protocol); str(STATUS.version); str(STATUS.level)
  zigzag(STATUS.players); zigzag(STATUS.maxPlayers); zigzag(STATUS.gameType)
  bytes.push(0, 0, 0, 1) // editor, hardcore, online auth, self-signed auth
  str(networkId.toString(16).padStart(16, '0')); zigzag(4)
  return Buffer.from(bytes)
}

function readBody (request) {
  return new Promise((resolve) => {
    const parts = []
    request.on('data', (part) => parts.push(part))
    request.on('end', () => resolve(Buffer.concat(parts).toString('utf8')))
  })
}

const since = (start) => (Number(process.hrtime.bigint() - start) / 1e6).toFixed(2)

async function join (request, response, peerId) {
  const arrived = process.hrtime.bigint()
  const offer = await readBody(request)
  say(`offer ${described(offer)}`)
  const reply = (status, type, body) => {
    if (response.headersSent) return
    say(`reply ${status} ${type === 'application/sdp' ? 'sdp' : body}`)
    response.writeHead(status, { 'Content-Type': type })
    response.end(body)
  }
  if (options.reply === 'never') return // holds the request open
  if (options.reply === '500') return reply(500, 'text/plain', 'Internal Server Error')
  if (options.reply === '37') return reply(200, 'text/plain', '37')
  const stripped = offer.split(/\r?\n/).filter((l) => !l.startsWith('a=identity:')).join('\r\n')
  const connectionId = BigInt.asUintN(64, BigInt('0x' + crypto.randomBytes(8).toString('hex')))
  const offered = new SignalStructure(SignalType.ConnectRequest, connectionId, stripped, peerId)
  server.handleOffer(offered, async (signal) => {
    if (signal.type === SignalType.ConnectResponse) {
      const rtcConnection = server.connections.get(connectionId)?.rtcConnection
      const answer = signed(withAddress(rtcConnection ? await webrtc.completeDescription(rtcConnection) : signal.data))
      say(`answer ${described(answer)} after ${since(arrived)} ms`)
      reply(200, 'application/sdp', answer)
    } else if (signal.type === SignalType.ConnectError) {
      reply(200, 'text/plain', signal.data)
    } // CANDIDATEADD: the answer inlines every candidate
  })
}

function handler (request, response) {
  const url = new URL(request.url, 'http://host')
  if (request.method === 'GET' && url.pathname === '/v1/join') {
    response.writeHead(200, { 'Content-Type': 'application/json' })
    response.end(JSON.stringify(STATUS))
    return
  }
  const match = /^\/v1\/join\/(\d{1,20})$/.exec(url.pathname)
  if (request.method === 'POST' && match) {
    join(request, response, BigInt(match[1])).catch((err) => {
      say(`error ${err.message}`)
      if (!response.headersSent) { response.writeHead(500); response.end() }
    })
    return
  }
  response.writeHead(404)
  response.end()
}

async function main () {
  if (options['lan-port']) {
    server.setAdvertisement(advertisement())
    watchLanSignals()
    await server.listen()
    say(`ready lan-port 7551 network-id ${networkId}`)
    return
  }
  let web, mode, port
  if (options.https) {
    web = https.createServer({ cert: fs.readFileSync(options.cert), key: fs.readFileSync(options.key) }, handler)
    mode = 'https'; port = Number(options.https)
  } else if (options.http) {
    web = http.createServer(handler)
    mode = 'http'; port = Number(options.http)
  } else {
    throw new Error('one of --http PORT, --https PORT or --lan-port')
  }
  await new Promise((resolve, reject) => { web.once('error', reject); web.listen(port, options.host, resolve) })
  say(`ready ${mode} ${web.address().port} network-id ${networkId}`)
}

const stop = () => { server.close('stopped'); process.exit(0) }
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
main().catch((err) => { say(`error ${err.message}`); process.exit(1) })
