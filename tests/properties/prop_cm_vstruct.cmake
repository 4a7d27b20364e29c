kvelo_add_property(prop_cm_vstruct CASES 80)
