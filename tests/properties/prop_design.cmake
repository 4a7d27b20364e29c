kvelo_add_property(prop_design CASES 1000)
