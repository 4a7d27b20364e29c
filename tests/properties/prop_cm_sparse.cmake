kvelo_add_property(prop_cm_sparse CASES 150)
