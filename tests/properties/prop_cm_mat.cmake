# Dense matrices, permutations and LU: 4000 cases, about 1 s in Release and about 60 s under
# the sanitizers on one core (10000 took 147 s there).
kvelo_add_property(prop_cm_mat CASES 4000)
