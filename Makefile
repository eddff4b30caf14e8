# Front door: `make run` and `make test` set up, build and run.
BUILD ?= build
JOBS ?= $(shell nproc)
RUN = $(BUILD)/winerun.sh

NATIVE = $(BUILD)/native
# ccache, where the machine has it, keeps rebuilds of other checkouts short.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The list image the filter maps, built from lists/ by the native list builder.
LISTS_OUT = $(BUILD)/lists
LIST_IMAGE = $(LISTS_OUT)/lists.img

SOAK_MINUTES ?= 60

.PHONY: soak soak-library soak-resolver all setup setup-native native-configure tools native lists listeval test run screenshots bench fuzz fuzz-replay dist test-dist dist-screenshots clean

all: build

setup:
	@bash scripts/setup.sh $(BUILD)

# The native build needs no Wine: its packages alone.
setup-native:
	@bash scripts/setup.sh --native $(BUILD)

native-configure: setup-native
	@cmake -S tools -B $(NATIVE) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOSSGRAVE_LIST_IMAGE=$(abspath $(LIST_IMAGE)) >/dev/null

# The list image, $(LIST_IMAGE), and what the builder read, learned and
# decided ($(LISTS_OUT)/report.txt). The same lists give the same bytes.
lists: native-configure
	@cmake --build $(NATIVE) -j $(JOBS) --target listbuild
	@mkdir -p $(LISTS_OUT)
	@$(NATIVE)/listbuild --lists lists --out $(LIST_IMAGE) --report $(LISTS_OUT)/report.txt

# The adult filter measured by degree on names it never learned from: an
# image with the held-out fifth of the adult list left off, then the table.
LISTEVAL_ARGS ?=
listeval: native-configure
	@cmake --build $(NATIVE) -j $(JOBS) --target listbuild listeval
	@mkdir -p $(LISTS_OUT)
	@$(NATIVE)/listbuild --lists lists --out $(LISTS_OUT)/eval.img --eval --report $(LISTS_OUT)/eval-report.txt >/dev/null
	@$(NATIVE)/listeval --lists lists --image $(LISTS_OUT)/eval.img $(LISTEVAL_ARGS)

# The replay tool, $(NATIVE)/mgfilter.
tools: lists
	@cmake --build $(NATIVE) -j $(JOBS) --target mgfilter

# The tool, the pure filter code's native tests and the tool's tests.
native: tools
	@cmake --build $(NATIVE) -j $(JOBS)

configure: setup
	@cmake -S . -B $(BUILD) $(LAUNCHER) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DMOSSGRAVE_LIST_IMAGE=$(abspath $(LIST_IMAGE)) >/dev/null

build: configure lists
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake -S src/quorvane -B $(BUILD)/x86 $(LAUNCHER) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release -DMOSSGRAVE_WINERUN=$(abspath $(BUILD))/winerun.sh >/dev/null
	@cmake --build $(BUILD)/x86 -j $(JOBS) --target Quorvane TestBase quorvane_tests

test: native build
	@cd $(NATIVE) && ctest --output-on-failure
	@$(MAKE) --no-print-directory listeval LISTEVAL_ARGS="--sample 1500"
	@cd $(BUILD) && ctest --output-on-failure
	@bash scripts/fuzz.sh replay
	@$(MAKE) --no-print-directory test-dist

# The setup program, $(BUILD)/dist/Halvenor-setup-<version>.exe. The filter
# library and the filter lists are taken from these paths when they are there.
QUORVANE_X64 ?= $(BUILD)/Quorvane.dll
QUORVANE_X86 ?= $(BUILD)/x86/Quorvane.dll
FILTER_LISTS ?= src/filter/lists
FILTER_IMAGE ?= $(LIST_IMAGE)
dist: build
	@cmake --build $(BUILD) -j $(JOBS) --target dist_tests
	@bash dist/make-dist.sh $(BUILD) "$(QUORVANE_X64)" "$(QUORVANE_X86)" "$(FILTER_LISTS)" "$(FILTER_IMAGE)"

# Install and uninstall under Wine in a fresh prefix, and the help file.
test-dist: dist
	@bash dist/test-dist.sh $(BUILD)

dist-screenshots: dist
	@bash dist/screenshots.sh $(BUILD)

# FUZZ_INPUTS: inputs in all, shared among the targets.
FUZZ_INPUTS ?= 10000000
fuzz: setup
	@bash scripts/fuzz.sh run $(FUZZ_INPUTS)

fuzz-replay: setup
	@bash scripts/fuzz.sh replay

run: build
	@bash scripts/run.sh $(BUILD)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD)

bench: build
	@cmake --build $(NATIVE) -j $(JOBS) --target lists_bench mgfilter
	@$(NATIVE)/lists_bench $(LIST_IMAGE)
	@python3 bench/resolver/resolver_bench.py $(NATIVE)/mgfilter $(LIST_IMAGE)
	@$(RUN) $(BUILD)/mossgrave_bench.exe
	@$(RUN) $(BUILD)/filter_bench.exe
	@$(RUN) $(BUILD)/filter_bench.exe Z:$(abspath $(LIST_IMAGE))
	@$(RUN) $(BUILD)/filter_bench.exe --million
	@$(RUN) $(BUILD)/quorvane_bench.exe

# The library under hours of a family's traffic in Wine (soak/library),
# SOAK_MINUTES long.
soak-library: build tools
	@python3 soak/library/soak.py --build $(BUILD) --mgfilter $(NATIVE)/mgfilter --image $(LIST_IMAGE) --minutes $(SOAK_MINUTES)

# The resolver for SOAK_MINUTES (default 60) under load: a table, and a
# failure when a limit is broken.
soak-resolver: tools
	@SOAK_MINUTES=$(SOAK_MINUTES) python3 soak/resolver/soak_resolver.py $(NATIVE)/mgfilter fuzz/corpus

# Both runs, one after the other; a broken limit in either fails the target.
soak:
	@status=0; $(MAKE) --no-print-directory soak-library || status=1; \
	$(MAKE) --no-print-directory soak-resolver || status=1; \
	exit $$status

clean:
	rm -rf $(BUILD)
