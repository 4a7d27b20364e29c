kvelo_add_property(prop_rt_msg CASES 500)
