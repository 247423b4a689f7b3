# SKIMMO: `make` builds, `make run` shows the sample images, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure run test bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/install-deps.sh

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run: deps all
	$(BUILD)/skimmo-samples $(BUILD)/samples
	@test -f $(BUILD)/SKIMMO.CFG || printf '# SKIMMO colours: KEY (char) value, e.g. MAIN_TEXT (char) 0x0F\n' > $(BUILD)/SKIMMO.CFG
	cd $(BUILD)/samples && SKIMMO_HOME=$(CURDIR)/$(BUILD) ../skimmo

ASAN_BUILD ?= build-asan
# Every test once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# corpus runs included.

test: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DSKIMMO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) -DSKIMMO_SANITIZE=ON -DSKIMMO_BENCH=OFF -DSKIMMO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each bench prints its own figures; the table at the end gathers the
# directory, start-up and GIF ratios with their goals.
bench: deps all
	@rm -f $(BUILD)/bench-summary.txt
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/skimmo-decode-bench
	$(BUILD)/skimmo-display-bench
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/browse-bench
	$(BUILD)/skimmo-quantize-bench
	SKIMMO_BENCH_SUMMARY=$(CURDIR)/$(BUILD)/bench-summary.txt $(BUILD)/startup-bench
	@printf '\n%-44s %14s %s\n' "measured" "figure" "goal"
	@cat $(BUILD)/bench-summary.txt

clean:
	rm -rf $(BUILD)
