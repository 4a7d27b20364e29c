# Every call of the tool's model sequences goes through the shared runner: 500 cases (fewer
# leave a refusal of the no-throw report unreached under the sanitizers), about 10 s in Release
# and 24 s sanitized on one core.
kvelo_add_property(prop_rt_msg CASES 500)
