kvelo_add_property(prop_vec CASES 2000)
