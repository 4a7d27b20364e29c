kvelo_add_property(prop_cm_bvec CASES 1000)
