# The build configurations of run.sh and test.sh, sourced by both. Every
# option is given each time, so whatever configured a folder before (its
# cache) decides nothing: run.sh turning the tests off cannot leave test.sh
# without them.

# run.sh: every program (the default target without tests and benchmarks).
run_config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARDCAT_TESTS=OFF -DCARDCAT_BENCH=OFF
  -DCARDCAT_WERROR=OFF -DCARDCAT_SANITIZE=OFF -DCARDCAT_FUZZ=OFF)

# test.sh: everything, with warnings as errors.
test_config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARDCAT_TESTS=ON -DCARDCAT_BENCH=ON
  -DCARDCAT_WERROR=ON -DCARDCAT_SANITIZE=OFF -DCARDCAT_FUZZ=OFF)

# test.sh, second pass: the suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan_config=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCARDCAT_TESTS=ON -DCARDCAT_BENCH=OFF
  -DCARDCAT_WERROR=ON -DCARDCAT_SANITIZE=ON -DCARDCAT_FUZZ=OFF)
