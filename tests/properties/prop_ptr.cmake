kvelo_add_property(prop_ptr CASES 2000)
