# The two commands of the quick start:
#   make run [SERVER=host:port]   install, build and open the companion
#   make test                     install, build and run every test
#   make package                  build the downloads into dist/ (Debian packages, Windows zip and installer)
.PHONY: run headless test package

run:
	scripts/run.sh companion $(SERVER)

headless:
	scripts/run.sh headless $(SERVER)

test:
	scripts/test.sh

package:
	scripts/package.sh
