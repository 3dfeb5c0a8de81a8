// Path conventions of the platform the shell runs on.
Object.defineProperty(window.__KAVRI_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: __QB_PATH_SEP__, delimiter: __QB_PATH_DELIMITER__ }),
});
