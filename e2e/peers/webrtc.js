// The WebRTC stack under the NetherNet stand-ins (--webrtc): werift, the `nethernet` package's
// default (TypeScript), or wrtc, Google's libwebrtc from `@roamhq/wrtc`, the stack retail consoles
// are built on. What the stand-ins need that the two do differently is here.
'use strict'
const sdp = require('./sdp')

const STACKS = ['werift', 'wrtc']

// The package's `webrtcBackend` option for a --webrtc value.
function backend (name) {
  if (!STACKS.includes(name)) throw new Error(`--webrtc ${name}: one of ${STACKS.join(', ')}`)
  return name
}

// "ip:port" of the remote candidate of the connection's selected ICE pair, or null.
async function selectedRemote (rtcConnection) {
  if (rtcConnection.iceTransports) { // werift
    const pair = rtcConnection.iceTransports[0]?.getSelectedCandidatePair?.()
    return pair ? sdp.candidateAddress(pair.remote.candidate) : null
  }
  const report = await rtcConnection.getStats() // libwebrtc: the transport names its pair
  const transport = [...report.values()].find((s) => s.type === 'transport' && s.selectedCandidatePairId)
  const pair = transport && report.get(transport.selectedCandidatePairId)
  const remote = pair && report.get(pair.remoteCandidateId)
  return remote ? `${remote.address ?? remote.ip}:${remote.port}` : null
}

// The local description with every candidate inline, once gathering is over (at most `ms` later):
// for a way without CANDIDATEADDs (HTTP). werift has gathered before its description is set;
// libwebrtc sets its description at once and gathers after (about 0.1 s for host candidates).
async function completeDescription (rtcConnection, ms = 5000) {
  const deadline = Date.now() + ms
  while (rtcConnection.iceGatheringState !== 'complete' && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 2))
  }
  return rtcConnection.localDescription.sdp
}

module.exports = { STACKS, backend, selectedRemote, completeDescription }
