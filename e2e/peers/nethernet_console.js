// A console on the newer transport that joins a LAN game: the `nethernet` package's Client (on
// werift, or with --webrtc wrtc on Google's libwebrtc, the stack retail consoles use) discovers a
// host through --target (broadcast by default, or a unicast address), sends it the offer
// (werift's CANDIDATEADDs come first, libwebrtc's after), connects, checks that both data channels
// are open and has messages of 1 byte, 1,000 bytes and a fragmented 200 KB echoed (content checked),
// then --rounds small round trips. Prints ONE JSON line:
//   {connected, channels_open, offer_bytes, offer_candidates (inline), offer_key_sha256, echoes: {"1": bool, "1000": bool, "204800": bool, unreliable: bool} (the sizes of --echo-sizes),
//    error (a CONNECTERROR code or null), error_from ("host": it came in a message, "local": the
//    client's own timer), offer_to_answer_ms, rtt_p50_ms, rtt_min_ms, answer_bytes,
//    answer_fingerprint_lines, answer_identity_line, answer_key_sha256, answer_candidates,
//    candidate_adds (CANDIDATEADDs received), remote (the selected pair's remote ip:port), host_id,
//    network_id, connection_id (its signals'), ms}
// Exits 0 when it connected and every echo came back intact, 1 otherwise.
//   --host-id N           join only the host whose Responses carry this sender id (default: the first)
//   --signal-to IP:PORT   send the signals there without waiting for a Response (needs --host-id)
//   --candidates before|after|trickle|none   CANDIDATEADDs as the stack makes them (werift: before
//                         the offer; libwebrtc: after it), held until it went, held and the offer
//                         without inline candidates (as the game sends it: the offer as created,
//                         every candidate trickled after it), or never sent (the offer inlines them)
//   --webrtc werift|wrtc  the WebRTC stack (default werift)
//   --bind ADDRESS        send from that local address
//   --join-url URL        no LAN signalling: POST the offer to URL/v1/join/{network id} as a client
//                         of a server's HTTP signalling does (a body not starting with "v=" is a code)
//   --echo-sizes 1,1000,204800   the messages echoed on the reliable channel (bytes)
//   --inactivity-timeout MS  from the answer to the connection up (default 10000), else CONNECTERROR 9
//   --open-timeout MS     from the connection up to both data channels open (default 5000)
//   --signalling retail   signal as retail consoles do (retail_discovery.js): flag 1 on everything,
//                         each signal in a Reliable packet re-sent every 0.5 s until acknowledged,
//                         the host's Reliables acknowledged; the JSON gains `retail` (its counts)
'use strict'
const crypto = require('node:crypto')
const modules = require('./modules')
const parseArgs = require('./args')
const sdp = require('./sdp')
const webrtc = require('./webrtc')

const options = parseArgs(process.argv.slice(2), {
  target: '192.168.50.255',
  'network-id': '', // default: random
  'host-id': '',
  'signal-to': '',
  candidates: 'before',
  rounds: '50',
  timeout: '30000', // ms for the whole run
  'response-timeout': '20000', // ms the client waits for an answer before its own CONNECTERROR 14
  bind: '',
  'join-url': '',
  signalling: 'plain',
  webrtc: 'werift',
  'echo-sizes': '1,1000,204800',
  'inactivity-timeout': '10000',
  'open-timeout': '5000'
})
const echoSizes = options['echo-sizes'].split(',').map(Number)

if (options.signalling === 'retail') { // before the Client makes its socket
  module.exports.retail = require('./retail_discovery').install({ resendMs: 500 })
}

if (options.bind) { // the Client binds its socket without an address
  const dgram = require('node:dgram')
  const createSocket = dgram.createSocket
  dgram.createSocket = (...args) => {
    const socket = createSocket(...args)
    const bind = socket.bind.bind(socket)
    socket.bind = (callback) => bind({ address: options.bind }, callback)
    return socket
  }
}

const { Client } = modules.nethernet()
const { SignalStructure, SignalType } = modules.nethernetPart('signalling')

const started = process.hrtime.bigint()
const now = () => Number(process.hrtime.bigint() - started) / 1e6
const networkId = options['network-id']
  ? BigInt(options['network-id'])
  : BigInt.asUintN(64, BigInt('0x' + crypto.randomBytes(8).toString('hex')))

const result = {
  connected: false,
  channels_open: false,
  echoes: { ...Object.fromEntries(echoSizes.map((size) => [size, false])), unreliable: false },
  error: null,
  error_from: null,
  offer_bytes: null,
  offer_candidates: null,
  offer_key_sha256: null,
  offer_to_answer_ms: null,
  rtt_p50_ms: null,
  rtt_min_ms: null,
  answer_bytes: null,
  answer_fingerprint_lines: null,
  answer_identity_line: null,
  answer_key_sha256: null,
  answer_candidates: null,
  candidate_adds: [],
  remote: null,
  host_id: null,
  network_id: networkId.toString()
}
if (module.exports.retail) result.retail = module.exports.retail

const client = new Client(0n, options.target, {
  networkId, responseTimeoutMs: Number(options['response-timeout']), inactivityTimeoutMs: Number(options['inactivity-timeout']),
  webrtcBackend: webrtc.backend(options.webrtc)
})

let finished = false
function finish () {
  if (finished) return
  finished = true
  result.ms = Math.round(now())
  result.connection_id = client.connectionId?.toString() ?? null
  const ok = result.connected && Object.values(result.echoes).every(Boolean)
  console.log(JSON.stringify(result))
  client.close()
  setTimeout(() => process.exit(ok ? 0 : 1), 200)
}
setTimeout(finish, Number(options.timeout))

// Outgoing signals: the offer's time and key lines; CANDIDATEADDs in the order asked for.
let offerAt = null
function offerSent (text) {
  offerAt = now()
  result.offer_bytes = Buffer.byteLength(text)
  result.offer_candidates = sdp.candidates(text).length
  result.offer_key_sha256 = sdp.keyLinesHash(text)
}
const held = []
const send = client.sendDiscoveryMessage.bind(client)
client.signalHandler = (signal) => {
  if (signal.type === SignalType.CandidateAdd && options.candidates !== 'before') {
    if (options.candidates !== 'none' && offerAt === null) held.push(signal)
    else if (options.candidates !== 'none') send(signal)
    return
  }
  if (signal.type === SignalType.ConnectRequest) {
    if (options.candidates === 'trickle') signal.data = sdp.withoutCandidates(signal.data)
    offerSent(signal.data)
  }
  send(signal)
  if (signal.type === SignalType.ConnectRequest) held.splice(0).forEach(send)
}

// Incoming signals, exactly as they came.
const handleSignal = client.handleSignal.bind(client)
client.handleSignal = (signal) => {
  if (signal.connectionId?.toString() === client.connectionId.toString()) {
    if (signal.type === SignalType.ConnectResponse && result.answer_bytes === null) {
      result.offer_to_answer_ms = offerAt === null ? null : now() - offerAt
      result.answer_bytes = Buffer.byteLength(signal.data)
      result.answer_fingerprint_lines = sdp.fingerprintLines(signal.data)
      result.answer_identity_line = sdp.identityLine(signal.data)
      result.answer_key_sha256 = sdp.keyLinesHash(signal.data)
      result.answer_candidates = sdp.candidates(signal.data)
    } else if (signal.type === SignalType.CandidateAdd) {
      result.candidate_adds.push(sdp.candidateAddress(signal.data))
    } else if (signal.type === SignalType.ConnectError) {
      result.error = Number(signal.data)
      result.error_from = 'host'
    }
  }
  handleSignal(signal)
}

client.on('disconnect', (id, reason) => {
  const match = /^connecterror:(\d+)/.exec(String(reason))
  if (match && result.error === null) {
    result.error = Number(match[1])
    result.error_from = 'local'
  }
  finish()
})
client.on('error', () => {})

function join (hostId) {
  if (result.host_id !== null) return
  result.host_id = hostId.toString()
  client.serverNetworkId = hostId
  client.connect()
}

// HTTP signalling: the offer goes in a POST, its answer comes back as if it were a CONNECTRESPONSE.
function signalOverHttp () {
  client.signalHandler = (signal) => {
    if (signal.type !== SignalType.ConnectRequest) return // the offer inlines its candidates
    webrtc.completeDescription(client.rtcConnection).then((offer) => {
      offerSent(offer)
      return fetch(`${options['join-url']}/v1/join/${networkId}`, {
        method: 'POST', headers: { 'Content-Type': 'application/sdp' }, body: offer
      })
    }).then(async (response) => {
      const body = await response.text()
      const answered = response.ok && body.startsWith('v=')
      const type = answered ? SignalType.ConnectResponse : SignalType.ConnectError
      const data = answered ? body : (/^\d+$/.test(body.trim()) ? body.trim() : '18')
      client.handleSignal(new SignalStructure(type, signal.connectionId, data, client.serverNetworkId))
    }).catch((err) => {
      result.exception = err.message
      finish()
    })
  }
  // First a GET /v1/join, as the game checks the server before it joins: the offer's time then
  // leaves out the HTTP client's start-up and the connection set-up.
  fetch(`${options['join-url']}/v1/join`).then((response) => response.text()).catch(() => {})
    .then(() => join(BigInt(options['host-id'] || '0')))
}

if (options['join-url']) {
  signalOverHttp()
} else if (options['signal-to']) {
  const [address, port] = options['signal-to'].split(':')
  client.addresses.set(BigInt(options['host-id']), { address, port: Number(port), family: 'IPv4' })
  join(BigInt(options['host-id']))
} else {
  client.on('pong', (params) => {
    const sender = BigInt(params.sender_id)
    if (options['host-id'] && sender !== BigInt(options['host-id'])) return
    join(sender)
  })
}

// The next message the host sends back on the reliable channel.
const nextMessage = () => new Promise((resolve) => client.once('encapsulated', resolve))

async function waitFor (test, ms) {
  const deadline = now() + ms
  while (!test()) {
    if (now() > deadline) return false
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
  return true
}

async function echo (data) {
  const back = nextMessage()
  client.send(data)
  return (await back).equals(data)
}

async function unreliableEcho (connection) {
  const data = crypto.randomBytes(100)
  const back = new Promise((resolve) => {
    connection.unreliable.onmessage = (event) => resolve(Buffer.from(event.data))
  })
  for (let i = 0; i < 5; i++) { // unordered and never retransmitted: try a few times
    connection.unreliable.send(data)
    const got = await Promise.race([back, new Promise((resolve) => setTimeout(resolve, 500))])
    if (got) return got.equals(data)
  }
  return false
}

client.on('connected', async (connection) => {
  result.connected = true
  try {
    result.remote = await webrtc.selectedRemote(connection.rtcConnection)
    result.channels_open = await waitFor(() =>
      connection.reliable?.readyState === 'open' && connection.unreliable?.readyState === 'open', Number(options['open-timeout']))
    if (!result.channels_open) return finish()
    for (const size of echoSizes) result.echoes[size] = await echo(crypto.randomBytes(size))
    result.echoes.unreliable = await unreliableEcho(connection)
    const times = []
    for (let i = 0; i < Number(options.rounds); i++) {
      const at = now()
      if (!await echo(crypto.randomBytes(16))) break
      times.push(now() - at)
    }
    times.sort((a, b) => a - b)
    if (times.length) {
      result.rtt_p50_ms = times[Math.floor(times.length / 2)]
      result.rtt_min_ms = times[0]
    }
  } catch (err) {
    result.exception = err.message
  }
  finish()
})
