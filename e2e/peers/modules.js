// The npm peers, loaded from the repository's peers/node_modules by absolute path.
'use strict'
const path = require('path')

const nodeModules = path.resolve(__dirname, '..', '..', 'peers', 'node_modules')

module.exports = {
  bedrock: () => require(path.join(nodeModules, 'bedrock-protocol')),
  serverUtil: () => require(path.join(nodeModules, 'minecraft-server-util')),
  nethernet: () => require(path.join(nodeModules, 'nethernet')),
  // a module of the package's src folder (it has no exports map): 'identity', 'util', 'signalling', ...
  nethernetPart: (name) => require(path.join(nodeModules, 'nethernet', 'src', name))
}
