# Every case sweeps the allocations of its runner draw. About 3 s in Release, about 17 s under
# the sanitizers.
kvelo_add_property(prop_cm_bvec CASES 1000)
