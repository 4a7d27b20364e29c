kvelo_add_property(prop_rt_stack CASES 2000)
