kvelo_add_property(prop_cm_rowcol CASES 1000)
