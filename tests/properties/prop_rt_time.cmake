# Timers write and read their records, and every manager call goes through the shared runner
# on a manager made afresh: 280 cases, about 5 s in Release on one core.
kvelo_add_property(prop_rt_time CASES 280)
