# Operator and developer entry points. Every target installs what it needs first, so a fresh
# machine needs nothing by hand.
JOBS        ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR    := build/test
FUZZ_DIR    := build/fuzz
TSAN_DIR    := build/tsan
SERVER_DIR  := $(CURDIR)/build/server
FUZZ_SECONDS ?= 60

.PHONY: deps test-deps build run test tsan bench fuzz clean

deps:
	bash scripts/install-deps.sh

# The packages plus what only the tests use (TypeScript's compiler); run and build never need it.
test-deps:
	bash scripts/install-deps.sh --test-tools

build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSERVER_DIR=$(SERVER_DIR)
	cmake --build $(RELEASE_DIR) --target Server TestClient RConClient -j $(JOBS)

run: build
	cd $(SERVER_DIR) && exec ./Server

test: test-deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
	  -DTARVIC_TESTS=ON -DTARVIC_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

# The suite under ThreadSanitizer. Tests labelled script-engine are left out: the Lua and
# JavaScript libraries come uninstrumented from Debian, so races inside them cannot be told
# from noise.
tsan: test-deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
	  -DTARVIC_TESTS=ON -DTARVIC_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -LE script-engine

bench: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSERVER_DIR=$(SERVER_DIR) \
	  -DTARVIC_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARVIC_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@mkdir -p $(FUZZ_DIR)/crashes
	@for f in $(FUZZ_DIR)/fuzz/fuzz_*; do \
	  name=$${f##*/fuzz_}; mkdir -p $(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(FUZZ_DIR)/crashes/$$name- \
	      $(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf build
