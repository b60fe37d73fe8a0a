BUILD_DIR ?= build
PRODUCT_DIR ?= build-product
SANITIZE_DIR ?= build-sanitize
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# CTest runs three tests for each of the JOBS at a time: most test programs
# wait for much of their run (under CTest the model server program starts 12
# s late, see cmake/model-server-for-tests.in; model loads, sound servers,
# keyrings), and the others keep the cores busy meanwhile. On two cores the tests took
# 245 to 274 s one more than JOBS at a time, 214 to 232 s three times JOBS.
TEST_JOBS ?= $(shell echo $$((3 * $(JOBS))))

.PHONY: deps build run test sanitize ci-time clean

deps:
	./scripts/install-deps

# The product alone: no tests, fixtures or benchmarks are configured.
build: deps
	cmake -S . -B $(PRODUCT_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF
	cmake --build $(PRODUCT_DIR) -j $(JOBS)

# The application, built as above, started from its build folder.
run: build
	./$(PRODUCT_DIR)/Corvale/corvale

# The include order, the context of every lambda connected and the sources'
# style first (seconds), then everything; then that every system file the build used
# comes from a package install-deps brings (seconds), and every test.
test: deps
	./scripts/check-layers
	./scripts/check-connect-context
	./scripts/check-format
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	./scripts/check-deps $(BUILD_DIR)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS)

# Every test program, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own, one entry per core:
# at three per core, as `make test` runs its entries, 14 of the 32 ran past
# their 240 s time-outs on six cores; at one per core all passed, the
# longest in 185 s (PocketTTS's speech tests, on four cores of a busy
# machine). Not part of `make test` or CI yet: the clean build does not fit
# the budget beside the plain one.
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON \
		-DCORVALE_SANITIZERS=address,undefined
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target test_programs
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) -R '^((platform|murmuro)_|corvale_[a-z_]+_tests$$|fastlist_tests$$)'

# What CI's budget is held against: `make test` in a fresh clone of the
# commit checked out, on two cores (0 and 1) with JOBS=2 and ccache off, timed
# step by step, with the most expensive targets and the slowest tests.
# scripts/ci-time --help tells how to pick other cores, or to build a second
# clone over the cache of a first.
ci-time:
	./scripts/ci-time

clean:
	rm -rf $(BUILD_DIR) $(PRODUCT_DIR) $(SANITIZE_DIR)
