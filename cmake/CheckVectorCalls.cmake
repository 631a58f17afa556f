# Fails when the engine's library defines a function with a 256- or 512-bit
# vector in its signature, or a member of Lanes<4> or Lanes<8>. Every such
# function is meant to be always inlined into the AVX2 or AVX-512 build; one
# left as a real call (an unoptimised build calls every function that is not
# always inlined) may be compiled for the baseline x86-64, which passes and
# returns wide vectors in memory while the AVX caller uses registers. The
# only exceptions are the Lanes<4> and Lanes<8> members that VectorMath.h
# compiles for their own build (their AVX instructions compile nowhere else).
#
#   cmake -DNM=<nm> -DLIBRARY=<libozl_engine.a> -DSTAMP=<file> -P CheckVectorCalls.cmake

execute_process (COMMAND "${NM}" -C --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if (NOT status EQUAL 0)
    message (FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif ()

string (REGEX MATCHALL "[^\n]*(__vector\\((4|8)\\)|Lanes<(4|8)>)[^\n]*" found "${symbols}")
list (FILTER found EXCLUDE REGEX "ozl::vectormath::Lanes<(4|8)>::(lookup|broadcast)\\(")
if (found)
    list (TRANSFORM found REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "")
    list (REMOVE_DUPLICATES found)
    list (JOIN found "\n  " names)
    message (FATAL_ERROR "These functions on wide vectors are not inlined into the vector builds "
        "(use always_inline, and __builtin_bit_cast rather than std::bit_cast):\n  ${names}")
endif ()
file (TOUCH "${STAMP}")
