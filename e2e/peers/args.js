// "--name value" command-line options into an object; every option needs a value, but the names
// in `flags` (optional), which take none and become true.
'use strict'

module.exports = function parseArgs (argv, defaults, flags = []) {
  const options = { ...defaults }
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i]
    if (name.startsWith('--') && flags.includes(name.slice(2))) {
      options[name.slice(2)] = true
      i -= 1
      continue
    }
    if (!name.startsWith('--') || i + 1 >= argv.length) {
      throw new Error(`bad option ${name}`)
    }
    options[name.slice(2)] = argv[i + 1]
  }
  return options
}
