
ee
