kvelo_add_property(prop_rt_ooc CASES 500)
