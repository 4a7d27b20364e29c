# Dense matrices, permutations, records, moves, the generic wrappers and LU, and every one of
# their operations through the shared runner: 4000 cases, about 4 s of one core in Release
# and about 110 s under the sanitizers (the runner's own property about 18 s of it; the
# properties hand their operands to the runner one call in sixteen, a sweep in sixteen of those).
kvelo_add_property(prop_cm_mat CASES 4000)
