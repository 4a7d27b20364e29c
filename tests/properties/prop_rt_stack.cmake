# Every call of the stack sequences goes through the shared runner: 400 cases, about 2 s in
# Release on one core.
kvelo_add_property(prop_rt_stack CASES 400)
