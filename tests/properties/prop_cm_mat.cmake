# Dense matrices, permutations, records, moves, the generic wrappers and LU, and every one of
# their operations through the shared runner. Every call of the model properties goes through
# the runner (all aliasing patterns, the allocation sweep to 12 allocations one by one and 16
# runs a mode), about 14 ms of one core a case in Release and about 95 ms under the
# sanitizers: 800 cases, about 12 s in Release; the runner's own property draws eight
# operations a case (6400 draws).
kvelo_add_property(prop_cm_mat CASES 800)
