# Every call of the tool's model sequences goes through the shared runner: 250 cases, about
# 6 s in Release on one core.
kvelo_add_property(prop_rt_msg CASES 250)
