# The two commands of the quick start:
#   make run [SERVER=host:port]   install, build and open the companion
#   make test                     install, build and run every test
#   make check                    the debug build's unit tests only (ASan+UBSan), for the
#                                 edit-compile-test loop; no tests against peers, no window
#   make package                  build the downloads into dist/ (Debian packages, Windows zip and installer)
.PHONY: run headless test check package

run:
	scripts/run.sh companion $(SERVER)

headless:
	scripts/run.sh headless $(SERVER)

test:
	scripts/test.sh

check:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $$(nproc)
	ctest --preset debug -j $$(nproc) --timeout 300 -LE 'peer|smoke'

package:
	scripts/package.sh
