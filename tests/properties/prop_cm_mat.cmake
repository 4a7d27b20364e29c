# Dense matrices, permutations and LU, and every dense operation through the shared runner:
# 4000 cases, about 4 s in Release and about 75 s of one core under the sanitizers (the
# runner's property about 17 s of it, its allocation sweep drawn in one case of eight).
kvelo_add_property(prop_cm_mat CASES 4000)
