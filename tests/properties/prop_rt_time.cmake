kvelo_add_property(prop_rt_time CASES 300)
