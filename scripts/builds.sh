# The two build configurations scripts/test and scripts/run share; sourced by both, with root set
# to the repository.

jobs=$(nproc)

# One compiler cache for both configurations. Paths under the repository are hashed relative to
# it and the build folder is left out of the hash, so a clone in another folder hits the cache.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1

sanitized_build=${QX_TEST_BUILD_DIR:-build/test}
optimised_build=${QX_RUN_BUILD_DIR:-build/run}

# Debug with AddressSanitizer and UndefinedBehaviorSanitizer, lightly optimised.
configure_sanitized() {
    cmake -S . -B "$sanitized_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DQX_SANITIZE=ON >/dev/null
}

# What scripts/run ships. The tests are configured too, so that scripts/run (which builds only
# its programs) and scripts/test (which builds everything) keep one cache in one folder instead
# of switching it back and forth.
configure_optimised() {
    cmake -S . -B "$optimised_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DQX_SANITIZE=OFF -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=OFF >/dev/null
}
