kvelo_add_property(prop_rt_lists CASES 1000)
