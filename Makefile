# The two commands of the quick start:
#   make run [SERVER=host:port]   install, build and open the companion
#   make test                     install, build and run every test
.PHONY: run headless test

run:
	scripts/run.sh companion $(SERVER)

headless:
	scripts/run.sh headless $(SERVER)

test:
	scripts/test.sh
