kvelo_add_property(prop_vecpi CASES 1000)
