from django.urls import path

from . import views

urlpatterns = [
    path("compare", views.compare),
    path("echo", views.echo),
    path("form", views.form),
    path("nested", views.nested),
    path("ignore", views.ignore),
]
