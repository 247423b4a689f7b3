# SKIMMO: `make` builds, `make run` shows the sample images, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure configure-viewer run test bench fuzz clean install uninstall

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# The packages the viewer's build needs; make test and make bench add their own.
deps:
	@tools/install-deps.sh build

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# A build tree made for the viewer alone leaves the tests out, so that their
# packages are not needed; make test turns them on.
configure-viewer:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DSKIMMO_TESTS=OFF $(CMAKE_FLAGS)

# Only the viewer and the sample writer, not the tests. Where there is no
# display and no terminal, the program says how to get one.
run: deps configure-viewer
	cmake --build $(BUILD) -j $(JOBS) --target skimmo skimmo-samples
	$(BUILD)/skimmo-samples $(BUILD)/samples
	@test -f $(BUILD)/SKIMMO.CFG || printf '# SKIMMO colours: KEY (char) value, e.g. MAIN_TEXT (char) 0x0F\n' > $(BUILD)/SKIMMO.CFG
	cd $(BUILD)/samples && SKIMMO_HOME=$(CURDIR)/$(BUILD) ../skimmo

ASAN_BUILD ?= build-asan
# Every test once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# corpus runs included.

test:
	@tools/install-deps.sh test
	@grep -qs '^SKIMMO_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DSKIMMO_TESTS=ON -DSKIMMO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DSKIMMO_SANITIZE=ON -DSKIMMO_BENCH=OFF -DSKIMMO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# Every fuzz target under libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) for FUZZ_SECONDS each, on JOBS cores; new coverage is merged into
# tests/fuzz/<target>/, findings are left in $(FUZZ_BUILD)/fuzz/findings/.

fuzz:
	@tools/install-deps.sh build clang-14 libclang-rt-14-dev
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DSKIMMO_FUZZ=ON -DSKIMMO_TESTS=OFF -DSKIMMO_BENCH=OFF $(CMAKE_FLAGS)
	cmake -S . -B $(FUZZ_BUILD) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target skimmo-fuzz-all
	tools/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

# Each bench prints its own figures; the table at the end gathers the
# directory, start-up and GIF ratios with their goals. The bench packages
# hold the yardsticks (giflib, netpbm, pngquant and ImageMagick); the tree
# is configured again so that it finds giflib once installed.
BENCHES = skimmo-decode-bench skimmo-display-bench browse-bench skimmo-quantize-bench startup-bench
bench:
	@tools/install-deps.sh bench
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -DSKIMMO_BENCH=ON >/dev/null; \
	  else cmake -S . -B $(BUILD) -DSKIMMO_TESTS=OFF $(CMAKE_FLAGS); fi
	cmake --build $(BUILD) -j $(JOBS) --target $(BENCHES)
	@rm -f $(BUILD)/bench-summary.txt
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/skimmo-decode-bench
	$(BUILD)/skimmo-display-bench
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/browse-bench
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/skimmo-quantize-bench
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/startup-bench
	$(BUILD)/skimmo-hostile-bench
	@printf '\n%-44s %14s %s\n' "measured" "figure" "goal"
	@cat $(BUILD)/bench-summary.txt

# The program, its manual page, its desktop entry and icon, the default colours and
# the shipped display driver's files, below $(DESTDIR)$(PREFIX).
install: configure-viewer
	cmake --build $(BUILD) -j $(JOBS) --target skimmo skimmo_wide_drv skimmo_icons
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f "$(DESTDIR)$(PREFIX)/bin/skimmo" "$(DESTDIR)$(PREFIX)/share/man/man1/skimmo.1" \
	  "$(DESTDIR)$(PREFIX)/share/applications/skimmo.desktop" \
	  "$(DESTDIR)$(PREFIX)/share/skimmo/SKIMMO.CFG" \
	  "$(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/skimmo.svg" \
	  "$(DESTDIR)$(PREFIX)/share/icons/hicolor/48x48/apps/skimmo.png" \
	  "$(DESTDIR)$(PREFIX)/share/icons/hicolor/256x256/apps/skimmo.png"
	rm -rf "$(DESTDIR)$(PREFIX)/share/skimmo/drivers"
	rm -f "$(DESTDIR)$(PREFIX)/lib/skimmo/skimmo-sdl.so" "$(DESTDIR)$(PREFIX)/lib/skimmo/skimmo-x11.so"
	if [ -d "$(DESTDIR)$(PREFIX)/lib/skimmo" ]; then rmdir "$(DESTDIR)$(PREFIX)/lib/skimmo"; fi
	if [ -d "$(DESTDIR)$(PREFIX)/share/skimmo" ]; then rmdir "$(DESTDIR)$(PREFIX)/share/skimmo"; fi

clean:
	rm -rf $(BUILD)
