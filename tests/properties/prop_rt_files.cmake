kvelo_add_property(prop_rt_files CASES 200)
